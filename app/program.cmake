# Included by the top-level CMakeLists after every area, so that each library that exists
# already has its target.
if(TARGET ekv_shell AND TARGET ekv_controls)
    target_link_libraries(ekv_shell PUBLIC ekv_controls)
endif()
# The tile's open command creates readers through the readers' factory, and the readers use the
# main window: a cycle of two static libraries, which the linker resolves by repeating them.
if(TARGET ekv_ui AND TARGET ekv_readers)
    target_link_libraries(ekv_ui PUBLIC ekv_readers)
endif()

add_executable(ekorvina ${CMAKE_SOURCE_DIR}/app/main.cpp)
foreach(_lib ekv_readers ekv_ui ekv_shell ekv_controls ekv_net ekv_store ekv_appcore)
    if(TARGET ${_lib})
        target_link_libraries(ekorvina PRIVATE ${_lib})
    endif()
endforeach()
target_link_libraries(ekorvina PRIVATE Qt6::Widgets Qt6::WebEngineWidgets Qt6::Pdf)
set_target_properties(ekorvina PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
install(TARGETS ekorvina RUNTIME DESTINATION bin)

# A desktop program's place: the launcher entry and the icon it names, both called after the
# application identifier, as desktop environments look them up.
include(GNUInstallDirs)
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
