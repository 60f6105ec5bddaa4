# What `make package` builds, read from Ninja's list of commands for the target (a dry run:
# nothing is built): no test or benchmark may be among them, and every packaged program must be.
execute_process(COMMAND ${NINJA} -C ${BINARY_DIR} -t commands ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE commands ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja -t commands ${TARGET} failed (${result}): ${err}")
endif()

# Tests and benchmarks are the targets under tests/ and bench/, in the sources and the build.
# Shorten both roots first, so that a clone in a folder named tests/ cannot match by accident.
string(REPLACE "${BINARY_DIR}/" "<build>/" commands "${commands}")
string(REPLACE "${SOURCE_DIR}/" "<source>/" commands "${commands}")
string(REPLACE "\n" ";" lines "${commands}")
set(offending "")
foreach(line IN LISTS lines)
    if(line MATCHES "(^|[ =:]|<build>/|<source>/)(tests|bench)/" OR line MATCHES "/(test|bench)_[^ /]*( |$)")
        list(APPEND offending "${line}")
    endif()
endforeach()
if(offending)
    list(JOIN offending "\n" shown)
    message(FATAL_ERROR "${TARGET} builds tests or benchmarks:\n${shown}")
endif()

foreach(program IN LISTS PROGRAMS)
    if(NOT commands MATCHES "-o [^ ]*/${program}( |$|\n)")
        message(FATAL_ERROR "${TARGET} does not link ${program}")
    endif()
endforeach()
list(LENGTH lines count)
message("${TARGET}: ${count} commands, no test or benchmark among them")
