# The Debian package: `cmake --build build --target package` makes
# tarvan_<version>_amd64.deb with the program in /usr/bin (the launcher
# "tarvan" and the window program "tarvan-window" beside it), its two desktop
# entries (the package handler, hidden from menus, and the folder action),
# its icon in the hicolor theme and the MIME type it opens. It depends on
# Debian's adb, which puts its tool beside it (/usr/bin/adb), and on the
# libraries dpkg-shlibdeps finds the program linked against.
include(GNUInstallDirs)
include("${PROJECT_SOURCE_DIR}/res/package_types.cmake")

set(TARVAN_PACKAGED_PROGRAM "/usr/${CMAKE_INSTALL_BINDIR}/tarvan")
set(TARVAN_DESKTOP_MIME_TYPES "")
set(mime_xml_types "")
foreach(mime_type pattern IN ZIP_LISTS TARVAN_PACKAGE_MIME_TYPES TARVAN_PACKAGE_PATTERNS)
  string(APPEND TARVAN_DESKTOP_MIME_TYPES "${mime_type};")
  string(APPEND mime_xml_types "  <mime-type type=\"${mime_type}\">\n    <glob pattern=\"${pattern}\"/>\n  </mime-type>\n")
endforeach()

set(package_files "${PROJECT_BINARY_DIR}/debian-package")
configure_file("${PROJECT_SOURCE_DIR}/res/linux/Tarvan.apk.desktop.in" "${package_files}/Tarvan.apk.desktop" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/res/linux/Tarvan.folder.desktop.in" "${package_files}/Tarvan.folder.desktop" @ONLY)
file(CONFIGURE OUTPUT "${package_files}/tarvan.xml" CONTENT [[
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
@mime_xml_types@</mime-info>
]] @ONLY)

# Debian keeps the changelog and manual pages compressed, reproducibly.
foreach(page changelog tarvan.1)
  execute_process(COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/res/linux/${page}"
                  OUTPUT_FILE "${package_files}/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/res/linux/changelog" "${PROJECT_SOURCE_DIR}/res/linux/tarvan.1")

install(TARGETS ${TARVAN_PROGRAM} tarvan-window RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${package_files}/Tarvan.apk.desktop" "${package_files}/Tarvan.folder.desktop"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/res/skin/app_icon.png" RENAME tarvan.png
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps")
install(FILES "${package_files}/tarvan.xml" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/mime/packages")
install(FILES "${PROJECT_SOURCE_DIR}/res/linux/copyright" "${package_files}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvan")
# The window program shares the page; a link, as Debian names a second command's page.
file(CREATE_LINK tarvan.1.gz "${package_files}/tarvan-window.1.gz" SYMBOLIC)
install(FILES "${package_files}/tarvan.1.gz" "${package_files}/tarvan-window.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvan)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installs Android packages onto the attached phone")
set(CPACK_PACKAGE_DESCRIPTION "Tarvan installs Android packages (.apk) onto the one phone or emulator
attached, through the Android Debug Bridge, while a small window shows the
package's icon and the progress. Double-click a package, or use the folder
action, and it joins the queue.")
set(CPACK_PACKAGE_CONTACT "Tarvan developers <maintainers@tarvan.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adb")
# The boxes' buttons in Chinese, a font with Chinese characters, and the
# desktop database refreshed after the user's own set-up.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Directories the package owns are the usual 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
