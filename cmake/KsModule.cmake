# Helpers shared by the module folders.

# Restricts the dynamic symbols of a shared object to the given list.
function(ks_export_only target)
    list(JOIN ARGN "; " KS_EXPORTS)
    set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
    configure_file("${KS_CMAKE_DIR}/module.map.in" "${map}" @ONLY)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# An extension module <name>.cpython-312-<arch>.so in `output_dir` that
# exports PyInit_<name> and nothing else.
function(ks_python_extension name output_dir)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    Python_add_library(${name} MODULE WITH_SOABI ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ks_common_py ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY "${output_dir}"
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    ks_export_only(${name} PyInit_${name})
endfunction()

# ks_add_python_module(<name> SOURCES ... [LIBS ...])
# A module of the library, built into the shared python/ folder of the build
# and installed.
function(ks_add_python_module name)
    ks_python_extension(${name} "${KS_PYTHON_DIR}" ${ARGN})
    install(TARGETS ${name} LIBRARY DESTINATION "${KS_INSTALL_DIR}")
endfunction()

# ks_add_test_module(<name> SOURCES ... [LIBS ...])
# A module that only the tests import, built into the test_python/ folder of
# the build and never installed.
function(ks_add_test_module name)
    ks_python_extension(${name} "${KS_TEST_PYTHON_DIR}" ${ARGN})
endfunction()

# ks_add_python_tests(<dir>): one CTest per tests/<dir>/test_*.py, run by the
# host interpreter with the build's python/ and test_python/ folders on the
# module path.
function(ks_add_python_tests dir)
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/test_*.py")
    set(env
        "PYTHONPATH=${KS_PYTHON_DIR}:${KS_TEST_PYTHON_DIR}:${CMAKE_CURRENT_SOURCE_DIR}"
        "KS_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        "KS_THIRD_PARTY=${KS_THIRD_PARTY}"
        "KS_BUILD_PYTHON_DIR=${KS_PYTHON_DIR}"
        "PYTHONDONTWRITEBYTECODE=1")
    if(KS_SANITIZE)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
            OUTPUT_VARIABLE libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
        # The interpreter does not link libstdc++; preloading it beside the
        # sanitizer lets the sanitizer find the real __cxa_throw at start-up.
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
            OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
        # PYTHONMALLOC=malloc lets the sanitizer see every host allocation.
        list(APPEND env
            "LD_PRELOAD=${libasan}:${libstdcxx}"
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "PYTHONMALLOC=malloc"
            "KS_SANITIZED=1")
    endif()
    foreach(test ${tests})
        get_filename_component(stem "${test}" NAME_WE)
        add_test(NAME "py.${dir}.${stem}"
            COMMAND "${Python_EXECUTABLE}" -m unittest -v ${stem}
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
        set_tests_properties("py.${dir}.${stem}" PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
    endforeach()
endfunction()

# ks_add_gtest(<name> SOURCES ... [LIBS ...]): a GoogleTest binary run by CTest.
# Each tests/<module>/ lists one per host-free library, ks_<x>_core's being
# <x>_core_test.
function(ks_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
    add_test(NAME "cpp.${name}" COMMAND ${name})
    set_tests_properties("cpp.${name}" PROPERTIES
        ENVIRONMENT "KS_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 600)
endfunction()
