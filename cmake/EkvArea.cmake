# ekv_area_library(<target> <dir> LIBS ...): a static library of every .cpp/.h in <dir>
# (not recursive), created only once the folder has sources.
function(ekv_area_library target dir)
    cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    file(GLOB _qrc CONFIGURE_DEPENDS ${dir}/*.qrc)
    list(FILTER _src INCLUDE REGEX "\\.cpp$")
    if(NOT _src)
        return()
    endif()
    file(GLOB _hdr CONFIGURE_DEPENDS ${dir}/*.h)
    add_library(${target} STATIC ${_src} ${_hdr} ${_qrc})
    target_link_libraries(${target} PUBLIC ${A_LIBS})
endfunction()
