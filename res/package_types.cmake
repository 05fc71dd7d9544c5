# The files the program opens: each MIME type, then its file name pattern.
# The one list both the program's own association (deploy/, through the
# generated header package_types.h) and the Debian package's desktop entry
# and MIME type (res/linux/) are made from: a type added here is opened by
# the self-installed and the packaged program alike.
set(TARVAN_PACKAGE_TYPES
  "application/vnd.android.package-archive" "*.apk"
  # Split-package bundles: no common type names them, so these are our own.
  "application/x-xapk" "*.xapk"
  "application/x-apks" "*.apks"
  "application/x-apkm" "*.apkm"
)
