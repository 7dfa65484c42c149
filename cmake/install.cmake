# Installing Glimmerdeck as a desktop application. `cmake --install` puts the program in bin/,
# its desktop entry (the handler of glimmerdeck: links) in share/applications/, its icon in the
# hicolor theme, its AppStream metadata in share/metainfo/, its manual page, and the copyright
# file and changelog in share/doc/glimmerdeck/, and the proxy resolver module that WebKit's
# network process loads in lib/glimmerdeck/gio-modules/; `cpack -G DEB` makes the Debian package
# from the same rules. The program carries its page and helper files inside, so nothing else is
# installed.
if(NOT TARGET glimmerdeck)
  return()
endif()

include(GNUInstallDirs)
find_program(GD_RSVG_CONVERT rsvg-convert REQUIRED)

# The desktop entry's file name, the icon's name and the AppStream id all follow the
# application's identifier, which is also the GTK application's id: desktops match the running
# window to its entry by it.
set(GD_APP_ID app.glimmerdeck.desktop)
set(GD_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(GD_ICON_SVG ${GD_PACKAGING_DIR}/icons/${GD_APP_ID}.svg)

# The icon at the sizes launchers ask for most, drawn from the one scalable design.
set(GD_ICON_PNGS)
foreach(size 32 128 256)
  set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/${GD_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
    COMMAND ${GD_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${GD_ICON_SVG}
    DEPENDS ${GD_ICON_SVG}
    COMMENT "Drawing the ${size} x ${size} icon")
  list(APPEND GD_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(glimmerdeck_icons ALL DEPENDS ${GD_ICON_PNGS})
# A build of the program alone is ready to install too.
add_dependencies(glimmerdeck glimmerdeck_icons)

install(TARGETS glimmerdeck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS glimmerdeck_refusing_proxy LIBRARY DESTINATION lib/glimmerdeck/gio-modules)
install(FILES ${GD_PACKAGING_DIR}/${GD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GD_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${GD_PACKAGING_DIR}/${GD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog, compressed as Debian keeps them (gzip -9n: no name or time
# stamp inside, so the same sources give the same bytes), and the machine-readable copyright
# file listing every work the program embeds.
find_program(GD_GZIP gzip REQUIRED)
set(GD_DOCS_GZ)
foreach(source glimmerdeck.1 changelog)
  set(output ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GD_GZIP} -9n -c ${GD_PACKAGING_DIR}/${source} > ${output}
    DEPENDS ${GD_PACKAGING_DIR}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND GD_DOCS_GZ ${output})
endforeach()
add_custom_target(glimmerdeck_docs ALL DEPENDS ${GD_DOCS_GZ})
add_dependencies(glimmerdeck glimmerdeck_docs)
install(FILES ${CMAKE_BINARY_DIR}/packaging/glimmerdeck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${GD_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its shared-library dependencies come from dpkg-shlibdeps, but for libcurl,
# which the HTTP client loads by its first request and so is named here; the programs
# the application needs come from Debian too: FFmpeg and Node.js for the video engine, and
# xdg-utils, through which browsers hand on the glimmerdeck: sign-in link. Recommended: the
# browser the engine renders with, npm that installs the engine, and the GStreamer plugins that
# play the page's H.264 clips.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimmerdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Glimmerdeck)
# The maintainer's address and the home page are on the vendor's host (config/vendor.json).
set(CPACK_PACKAGE_CONTACT "Glimmerdeck <support@${GD_VENDOR_HOST}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${GD_VENDOR_HOST}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Describe a video, watch it get made, export an MP4")
# The long description, in lines short enough for package managers (at most 79 characters).
# Debian 12 and Ubuntu 24.04 ship Node.js 18 while the video engine needs 22, so it says where
# the application finds a Node.js 22 put beside the distribution's, and how to put one in
# /usr/local and take it away again.
set(CPACK_PACKAGE_DESCRIPTION
    "Describe a short video in a chat and the AI coding agent you already have\n"
    "(Claude Code, or ChatGPT through Codex) writes it as a HyperFrames\n"
    "composition. Glimmerdeck plays it in a live preview and renders it to MP4\n"
    "with its video engine, Glimmerdeck Core, which the Setup screen installs.\n"
    "\n"
    "The engine needs Node.js 22 or newer. Debian 12 and Ubuntu 24.04 ship\n"
    "Node.js 18, which this package pulls in and which stays installed.\n"
    "Glimmerdeck finds a Node.js 22 installed with nvm, Volta or n (in\n"
    "/usr/local, $N_PREFIX or ~/n), or a node 22 in ~/.local/bin or\n"
    "~/.npm-global/bin. To put Node.js 22 into /usr/local, ahead of the\n"
    "distribution's on the search path, run\n"
    "  sudo apt install npm\n"
    "  sudo npm install -g --prefix /usr/local node@22\n"
    "then press Check again on the Setup screen. To undo it, run\n"
    "  sudo npm uninstall -g --prefix /usr/local node\n")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# GSAP, which the templates and the preview page carry, is under GreenSock's own standard licence,
# not a free-software licence in the sense of the Debian Free Software Guidelines, so the package
# belongs in non-free.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every request names its allowed protocols with CURLOPT_PROTOCOLS_STR, new in libcurl 7.85.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), ffmpeg, nodejs, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, npm, gstreamer1.0-libav, gstreamer1.0-plugins-good")

# The maintainer script that refreshes the desktop entries' MIME index and the icon cache after
# an install. Removal needs none: the triggers that desktop-file-utils and hicolor-icon-theme
# hold on those folders refresh both, and a package without a postrm leaves nothing behind on
# `apt remove` (with one, dpkg keeps it in the config-files state until a purge).
set(GD_PKG_DATADIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR})
configure_file(${GD_PACKAGING_DIR}/debian/postinst.in ${CMAKE_BINARY_DIR}/packaging/debian/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

if(BUILD_TESTING)
  # The installed tree and the package: their files, what the validators say of them, and the
  # package's control fields.
  add_test(NAME packaging_install
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME packaging_deb
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/deb_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging_install packaging_deb PROPERTIES LABELS packaging)
  # The package installed on this system, launched from its entry with a link, then removed and
  # purged. It changes the system while it runs, so nothing else runs beside it; it is skipped
  # without root.
  add_test(NAME packaging_system
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/system_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging_system PROPERTIES LABELS packaging RUN_SERIAL TRUE
                       SKIP_RETURN_CODE 77 TIMEOUT 1200)
endif()
