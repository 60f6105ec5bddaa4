# orvn_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>])
# One test executable per unit, registered with CTest and run headless.
function(orvn_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    qt_add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    if(ORVN_TSAN)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TsanThreadPool.cpp)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;${T_ENV}"
        TIMEOUT 300)
endfunction()
