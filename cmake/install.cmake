# The installed layout, the Linux desktop integration and the Debian package.
#
# Linux: the program in bin/, its resource directory (src/ with the icons) in share/kvx/,
# found from the program by a relative path so that a moved prefix works. Windows keeps
# KVX.exe with src\ beside it.
include(GNUInstallDirs)

if(WIN32)
  set(KVX_INSTALL_BINDIR .)
  set(KVX_INSTALL_RESOURCEDIR .)
  set(kvx_resources_from_program .)
else()
  set(KVX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(KVX_INSTALL_RESOURCEDIR ${CMAKE_INSTALL_DATADIR}/kvx)
  file(RELATIVE_PATH kvx_resources_from_program
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kvx)
endif()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/install_layout.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS KVX_RESOURCES_FROM_PROGRAM="${kvx_resources_from_program}")

if(TARGET kvx)
  install(TARGETS kvx RUNTIME DESTINATION ${KVX_INSTALL_BINDIR})
endif()
install(FILES ${KVX_ICONS} DESTINATION ${KVX_INSTALL_RESOURCEDIR}/src)

if(UNIX AND NOT APPLE)
  set(kvx_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
  install(FILES ${kvx_linux}/kvx.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${kvx_linux}/kvx.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/art/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME kvx.svg)

  # The theme's bitmap sizes, each drawn from the vector source.
  find_program(KVX_RSVG_CONVERT rsvg-convert)
  if(KVX_RSVG_CONVERT)
    set(kvx_theme_icons)
    foreach(size 16 24 32 48 64 128 256)
      set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/kvx.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${KVX_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
                ${PROJECT_SOURCE_DIR}/art/icon.svg -o ${png}
        DEPENDS ${PROJECT_SOURCE_DIR}/art/icon.svg VERBATIM)
      list(APPEND kvx_theme_icons ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(kvx_theme_icons ALL DEPENDS ${kvx_theme_icons})
  else()
    message(STATUS "rsvg-convert not found: only the scalable icon is installed")
  endif()

  # Debian wants the manual page and the change log compressed, without a time stamp.
  find_program(KVX_GZIP gzip REQUIRED)
  set(kvx_doc ${CMAKE_BINARY_DIR}/doc)
  add_custom_command(OUTPUT ${kvx_doc}/kvx.1.gz ${kvx_doc}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kvx_doc}
    COMMAND sh -c "${KVX_GZIP} -9n < '${kvx_linux}/kvx.1' > '${kvx_doc}/kvx.1.gz'"
    COMMAND sh -c "${KVX_GZIP} -9n < '${kvx_linux}/changelog' > '${kvx_doc}/changelog.gz'"
    DEPENDS ${kvx_linux}/kvx.1 ${kvx_linux}/changelog VERBATIM)
  add_custom_target(kvx_docs ALL DEPENDS ${kvx_doc}/kvx.1.gz ${kvx_doc}/changelog.gz)
  install(FILES ${kvx_doc}/kvx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${kvx_doc}/changelog.gz ${kvx_linux}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# --- the Debian package (cpack in the build folder) ---------------------------------
if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kvx)
  set(CPACK_PACKAGE_VENDOR "KVX")
  set(CPACK_PACKAGE_CONTACT "KVX <support@kvx.example.com>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the KVX web application")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A native window whose whole user interface is the hosted KVX web application,
shown in a Qt WebEngine view. It gives the application what a browser tab
lacks: saving links, images and server-built archives through the system's
save dialog with a progress panel in the page, clipboard copy and paste,
desktop notifications counted on a tray icon badge, and control of its
frameless window.")
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What the libraries' links do not show: the font that stands in for Arial in the tray
  # badge. (The web engine's helper process comes with libqt6webenginecore6's own shlibs.)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
