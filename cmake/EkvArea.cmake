# ekv_area_library(<target> <dir> LIBS ... [EXCLUDE name ...]): a static library of every
# .cpp/.h in <dir> (not recursive) but the named ones (file names without extension), created
# only once the folder has sources.
function(ekv_area_library target dir)
    cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    file(GLOB _qrc CONFIGURE_DEPENDS ${dir}/*.qrc)
    list(FILTER _src INCLUDE REGEX "\\.cpp$")
    file(GLOB _hdr CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(_name ${A_EXCLUDE})
        list(REMOVE_ITEM _src ${dir}/${_name}.cpp)
        list(REMOVE_ITEM _hdr ${dir}/${_name}.h)
    endforeach()
    if(NOT _src)
        return()
    endif()
    add_library(${target} STATIC ${_src} ${_hdr} ${_qrc})
    target_link_libraries(${target} PUBLIC ${A_LIBS})
endfunction()
