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

# The same as two lists side by side, for
# foreach(mime_type pattern IN ZIP_LISTS TARVAN_PACKAGE_MIME_TYPES TARVAN_PACKAGE_PATTERNS).
set(TARVAN_PACKAGE_MIME_TYPES "")
set(TARVAN_PACKAGE_PATTERNS "")
set(next_is_type TRUE)
foreach(item IN LISTS TARVAN_PACKAGE_TYPES)
  if(next_is_type)
    list(APPEND TARVAN_PACKAGE_MIME_TYPES "${item}")
    set(next_is_type FALSE)
  else()
    list(APPEND TARVAN_PACKAGE_PATTERNS "${item}")
    set(next_is_type TRUE)
  endif()
endforeach()
