# Included by the top-level CMakeLists after every area, so that each library that exists
# already has its target.
if(TARGET ekv_shell AND TARGET ekv_controls)
    target_link_libraries(ekv_shell PUBLIC ekv_controls)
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
