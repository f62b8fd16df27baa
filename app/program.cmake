# Included by the top-level CMakeLists after every area, so that each library that exists
# already has its target.
if(TARGET ekv_shell AND TARGET ekv_controls)
    target_link_libraries(ekv_shell PUBLIC ekv_controls)
endif()
# Where the program looks for the web module: beside itself, then in its library folder.
include(GNUInstallDirs)
set(EKV_WEB_MODULE_NAME ekorvina-web.so)
set(EKV_WEB_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/ekorvina)
file(RELATIVE_PATH _ekv_module_rel ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${EKV_WEB_MODULE_INSTALL_DIR})
target_compile_definitions(ekv_shell PRIVATE
    EKV_WEB_MODULE_NAME="${EKV_WEB_MODULE_NAME}"
    EKV_WEB_MODULE_INSTALL_DIR="${_ekv_module_rel}")

# The tile's open command creates readers through the reader factory of the reader base.
if(TARGET ekv_ui AND TARGET ekv_readerbase)
    target_link_libraries(ekv_ui PUBLIC ekv_readerbase)
endif()

# The code on the browser and PDF engines besides the readers: the sign-on browser and the
# readers' browser profile, with the module's registration. The readers and this library use
# each other: a cycle of two static libraries, which the linker resolves by repeating them.
add_library(ekv_web STATIC
    ${CMAKE_SOURCE_DIR}/app/web/WebModuleEntry.cpp ${CMAKE_SOURCE_DIR}/app/web/WebModuleEntry.h
    ${CMAKE_SOURCE_DIR}/app/web/WebEngineProfile.cpp
    ${CMAKE_SOURCE_DIR}/ui/SsoBrowser.cpp ${CMAKE_SOURCE_DIR}/ui/SsoBrowser.h)
target_link_libraries(ekv_web PUBLIC ekv_readers ekv_ui Qt6::WebEngineWidgets)
target_link_libraries(ekv_readers PUBLIC ekv_web)

# The program links none of the engines: everything on them is the web module, loaded on first
# use. The module's code calls the program's, which the program therefore exports whole.
set(_ekv_program_libs ekv_ui ekv_readerbase ekv_shell ekv_controls ekv_net ekv_fulltext ekv_store
    ekv_appcore)
add_executable(ekorvina ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(ekorvina PRIVATE ${_ekv_program_libs} Qt6::Widgets)
set(_ekv_whole)
foreach(_lib ${_ekv_program_libs})
    list(APPEND _ekv_whole $<TARGET_FILE:${_lib}>)
endforeach()
target_link_options(ekorvina PRIVATE
    "LINKER:--whole-archive" ${_ekv_whole} "LINKER:--no-whole-archive")
set_target_properties(ekorvina PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app ENABLE_EXPORTS ON)
install(TARGETS ekorvina RUNTIME DESTINATION bin)

add_library(ekorvina-web MODULE ${CMAKE_SOURCE_DIR}/app/web/WebModuleMain.cpp)
set(_ekv_whole)
foreach(_lib ekv_web ekv_readers ekv_pdfcore)
    list(APPEND _ekv_whole $<TARGET_FILE:${_lib}>)
    add_dependencies(ekorvina-web ${_lib})
endforeach()
target_link_options(ekorvina-web PRIVATE
    "LINKER:--whole-archive" ${_ekv_whole} "LINKER:--no-whole-archive")
target_link_libraries(ekorvina-web PRIVATE Qt6::WebEngineWidgets Qt6::WebEngineCore Qt6::Pdf
    Qt6::Widgets Qt6::Gui Qt6::Core Qt6::Network ZLIB::ZLIB)
# The archives come in as link options (so that their own dependencies, the program's libraries,
# stay out of the module); relink when one changes.
set_target_properties(ekorvina-web PROPERTIES PREFIX "" OUTPUT_NAME ekorvina-web
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app LINK_DEPENDS "${_ekv_whole}")
add_dependencies(ekorvina ekorvina-web)
install(TARGETS ekorvina-web LIBRARY DESTINATION ${EKV_WEB_MODULE_INSTALL_DIR})

# Reads page texts for the PDF reader's search in a process of its own, beside the module.
add_executable(ekorvina-pdftext ${CMAKE_SOURCE_DIR}/app/web/PdfTextWorker.cpp
                                ${CMAKE_SOURCE_DIR}/app/web/EngineScratchPages.cpp)
target_link_libraries(ekorvina-pdftext PRIVATE ekv_pdfcore Qt6::Pdf Qt6::Core)
set_target_properties(ekorvina-pdftext PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
add_dependencies(ekorvina-web ekorvina-pdftext)
install(TARGETS ekorvina-pdftext RUNTIME DESTINATION ${EKV_WEB_MODULE_INSTALL_DIR})

# A desktop program's place: the launcher entry and the icon it names, both called after the
# application identifier, as desktop environments look them up.
# The entry names the executable by its installed path, known only when installing (a --prefix
# given to `cmake --install` counts).
install(CODE "
    set(EKORVINA_APP_NAME \"${EKORVINA_APP_NAME}\")
    set(EKORVINA_APP_ID \"${EKORVINA_APP_ID}\")
    set(EKORVINA_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ekorvina\")
    configure_file(\"${CMAKE_SOURCE_DIR}/app/desktop/ekorvina.desktop.in\"
        \"${CMAKE_BINARY_DIR}/generated/install/${EKORVINA_APP_ID}.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
        TYPE FILE FILES \"${CMAKE_BINARY_DIR}/generated/install/${EKORVINA_APP_ID}.desktop\")
")
install(FILES ${CMAKE_SOURCE_DIR}/app/shell/images/logo_image.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${EKORVINA_APP_ID}.svg)
# The partner logo of the about box is read beside the executable.
if(EKORVINA_PARTNER_LOGO AND NOT IS_ABSOLUTE "${EKORVINA_PARTNER_LOGO}"
   AND EXISTS ${CMAKE_SOURCE_DIR}/${EKORVINA_PARTNER_LOGO})
    get_filename_component(_ekv_logo_dir "${EKORVINA_PARTNER_LOGO}" DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${EKORVINA_PARTNER_LOGO}
        DESTINATION ${CMAKE_INSTALL_BINDIR}/${_ekv_logo_dir})
endif()
