# Sources of a library folder are collected by pattern, so adding a file needs no CMake edit.
function(braskfin_glob_sources out_var)
    set(files)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
        list(APPEND files ${found})
    endforeach()
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# The environment every test runs in: fixed locale and time zone, no real home, no display.
set(BRASKFIN_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
set(BRASKFIN_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "TZ=UTC"
    "LANG=C.UTF-8"
    "LC_ALL=C.UTF-8"
    "LANGUAGE="
    "HOME=${BRASKFIN_TEST_HOME}"
    "XDG_CONFIG_HOME=${BRASKFIN_TEST_HOME}/.config"
    "XDG_DATA_HOME=${BRASKFIN_TEST_HOME}/.local/share"
    "XDG_RUNTIME_DIR=${BRASKFIN_TEST_HOME}/.runtime"
    "QT_LOGGING_RULES=qt.qpa.*=false")

# One executable per tst_<unit>.cpp in the calling folder, linked with LIBS.
# Extra CTest properties (labels, fixtures) can be set afterwards on the test named after the file.
function(braskfin_add_test_folder)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    foreach(src IN LISTS tests)
        get_filename_component(name "${src}" NAME_WE)
        add_executable(${name} "${src}")
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} braskfin_test_support Qt6::Test)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${BRASKFIN_TEST_ENV}")
        if(ARG_LABELS)
            set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
        endif()
    endforeach()
endfunction()

# One Google Benchmark program per bench_<unit>.cpp in the calling folder.
function(braskfin_add_benchmark_folder)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp")
    foreach(src IN LISTS benches)
        get_filename_component(name "${src}" NAME_WE)
        add_executable(${name} "${src}")
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    endforeach()
endfunction()

# A layer library made of the sources in DIRS; while a layer has no sources yet it is an interface library.
function(braskfin_layer_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS" ${ARGN})
    braskfin_glob_sources(sources ${ARG_DIRS})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
        braskfin_glob_sources(all ${ARG_DIRS})
        add_library(${name} STATIC ${all})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    endif()
endfunction()
