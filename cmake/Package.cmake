# What a desktop installation holds besides the program (icons at the theme's sizes, software
# centre metadata, the manual page, the package's own documents) and the Debian package made of
# it all by `cpack`. Included last, when the program's targets exist.
include(GNUInstallDirs)

set(EKORVINA_DEVELOPER_NAME "Orvendo s.r.o." CACHE STRING "Maker named in the software centre and the copyright file")
set(EKORVINA_PACKAGE_MAINTAINER "Orvendo s.r.o. <ekorvina@orvendo.example>" CACHE STRING "Maintainer of the Debian package: name <e-mail>")
string(TIMESTAMP EKORVINA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP EKORVINA_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP EKORVINA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_ekv_gen ${CMAKE_BINARY_DIR}/generated/install)

# Theme icons drawn from the logo at build time.
set(_ekv_icon_sizes 16 22 24 32 48 64 128 256 512)
set(_ekv_icon_svg ${CMAKE_SOURCE_DIR}/app/shell/images/logo_image.svg)
set(_ekv_icon_pngs)
foreach(_size ${_ekv_icon_sizes})
    list(APPEND _ekv_icon_pngs ${_ekv_gen}/icons/${_size}x${_size}/${EKORVINA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${_ekv_icon_pngs}
    COMMAND iconrender ${_ekv_icon_svg} ${_ekv_gen}/icons ${EKORVINA_APP_ID} ${_ekv_icon_sizes}
    DEPENDS iconrender ${_ekv_icon_svg}
    COMMENT "Drawing the theme icons")
# The manual page, compressed as Debian keeps them (no time stamp, so the same build gives the
# same file).
configure_file(${CMAKE_SOURCE_DIR}/app/desktop/ekorvina.1.in ${_ekv_gen}/ekorvina.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/app/desktop/changelog.in ${_ekv_gen}/changelog @ONLY)
add_custom_command(OUTPUT ${_ekv_gen}/ekorvina.1.gz ${_ekv_gen}/changelog.gz
    COMMAND gzip -9nkf ${_ekv_gen}/ekorvina.1 ${_ekv_gen}/changelog
    DEPENDS ${_ekv_gen}/ekorvina.1 ${_ekv_gen}/changelog)
add_custom_target(ekorvina-desktopfiles ALL
    DEPENDS ${_ekv_icon_pngs} ${_ekv_gen}/ekorvina.1.gz ${_ekv_gen}/changelog.gz)

foreach(_size ${_ekv_icon_sizes})
    install(FILES ${_ekv_gen}/icons/${_size}x${_size}/${EKORVINA_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/app/desktop/ekorvina.metainfo.xml.in
    ${_ekv_gen}/${EKORVINA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_ekv_gen}/${EKORVINA_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_ekv_gen}/ekorvina.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${CMAKE_SOURCE_DIR}/app/desktop/copyright.in ${_ekv_gen}/copyright @ONLY)
install(FILES ${_ekv_gen}/copyright ${_ekv_gen}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ekorvina)

# cpack: ekorvina_<version>_amd64.deb, its dependencies read from the libraries it links.
# The browser engine's helper process comes with the engine library's own dependencies; the TLS
# library comes in no link (the network module loads it when the first secure connection opens).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ekorvina)
set(CPACK_PACKAGE_VERSION ${EKORVINA_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${EKORVINA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "client of an online library of electronic publications
${EKORVINA_APP_NAME} is the desktop client of an academic institution's online
library of electronic publications: sign in, browse the catalogue as a grid of
covers, download publications and their demos, and read them, PDF books in a
built-in reader and HTML5 web books in an embedded browser. It keeps a local
encrypted catalogue in step with the library.")
include(CPack)
