# A Debian package of the client: the program, its desktop entry and icon at every size, its manual
# page, changelog and copyright file, with the shared-library dependencies found by dpkg-shlibdeps.
# scripts/package-deb.sh makes it (in a build folder of its own, with the distribution's hardening
# flags).
include(GNUInstallDirs)
set(TARNWICK_DEB_RELEASE 1)
set(TARNWICK_DEB_VERSION ${PROJECT_VERSION}-${TARNWICK_DEB_RELEASE})
set(TARNWICK_DEB_MAINTAINER "星梭工坊 packaging team <packaging@xingsuo.example>")

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tarnwick.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${TARNWICK_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/kit/assets/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tarnwick.svg)

# The changelog must name the version being packaged: a release without its entry is a packaging fault.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/linux/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tarnwick \\(${TARNWICK_DEB_VERSION}\\) ")
  message(WARNING "packaging/linux/changelog has no entry for ${TARNWICK_DEB_VERSION} at its top")
endif()

# Debian wants the manual page and the changelog compressed at the highest level and without a time
# stamp (reproducible packages).
set(deb_doc ${PROJECT_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${deb_doc})
function(tarnwick_gzip_for_deb source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
tarnwick_gzip_for_deb(${PROJECT_SOURCE_DIR}/packaging/linux/tarnwick.1 ${deb_doc}/tarnwick.1.gz)
tarnwick_gzip_for_deb(${PROJECT_SOURCE_DIR}/packaging/linux/changelog ${deb_doc}/changelog.Debian.gz)
install(FILES ${deb_doc}/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${deb_doc}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "星梭工坊")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "星梭工坊 — desktop client for the game-assistant catalogue")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The desktop client of the 星梭工坊 catalogue of game assistants (companion\n"
       "programs, one executable package each). A signed-in user browses the\n"
       "catalogue, buys memberships and assistants, downloads MD5-verified packages,\n"
       "starts them and watches them over a local WebSocket link on 127.0.0.1.\n"
       "Credentials stay in the desktop keyring; the client lives in the system tray.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNWICK_DEB_RELEASE})
set(CPACK_PACKAGE_CONTACT ${TARNWICK_DEB_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Secrets live only in the desktop keyring; the CJK font keeps every text readable on a bare system;
# the Qt translations give the toolkit's own menus and dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-wqy-microhei")
include(CPack)
