# Builds the packages into WORK_DIR, unpacks them with dpkg-deb into scratch roots and checks
# what lands where; then starts the unpacked program with --language-table.
find_program(DPKG dpkg)
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG OR NOT DPKG_DEB)
    message("SKIP: dpkg is not installed")
    return()
endif()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}\n${err}")
    endif()
    set(runOutput "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
get_filename_component(cmakeBin ${CMAKE_COMMAND} DIRECTORY)
run(${cmakeBin}/cpack --config ${CPACK_CONFIG} -B ${WORK_DIR}/out)

run(${DPKG} --print-architecture)
string(STRIP "${runOutput}" arch)
set(programDeb ${WORK_DIR}/out/orvn16_${VERSION}_${arch}.deb)
set(boardDeb ${WORK_DIR}/out/orvn16-virtual-board_${VERSION}_${arch}.deb)
foreach(deb ${programDeb} ${boardDeb})
    if(NOT EXISTS ${deb})
        file(GLOB made ${WORK_DIR}/out/*.deb)
        message(FATAL_ERROR "not made: ${deb}\nmade: ${made}")
    endif()
endforeach()

# The program's package: what the program needs to run, and no virtual board.
set(root ${WORK_DIR}/root)
run(${DPKG_DEB} -x ${programDeb} ${root})
set(expected
    usr/${BINDIR}/orvn16
    usr/${DATA_FOLDER}/orvn16.ini
    usr/${DATADIR}/man/man1/orvn16.1.gz
    usr/${PRIVATE_LIBDIR}/libkxlink.so.1
    usr/${DATADIR}/applications/${APP_ID}.desktop
    usr/${DATADIR}/metainfo/${APP_ID}.metainfo.xml
    usr/${DATADIR}/icons/hicolor/scalable/apps/${APP_ID}.svg
    usr/${DATADIR}/icons/hicolor/48x48/apps/${APP_ID}.png
    # The example sketch, in the folder the Arduino IDE opens it from.
    usr/${DATADIR}/doc/orvn16/examples/arm-pick-and-place/arm-pick-and-place.ino)
if(WITH_PLAYER)
    list(APPEND expected usr/${BINDIR}/orvn16-play usr/${DATADIR}/man/man1/orvn16-play.1.gz)
endif()
foreach(file IN LISTS expected)
    if(NOT EXISTS ${root}/${file})
        message(FATAL_ERROR "not in ${programDeb}: ${file}")
    endif()
endforeach()
foreach(file usr/${BINDIR}/kxsim usr/${BINDIR}/orvn16.ini usr/${PRIVATE_LIBDIR}/kxsim_view.so)
    if(EXISTS ${root}/${file})
        message(FATAL_ERROR "must not be in ${programDeb}: ${file}")
    endif()
endforeach()

run(${DPKG_DEB} --field ${programDeb} Package Section Maintainer Depends Homepage)
set(control "${runOutput}")
foreach(want "Package: orvn16\n" "Section: electronics" "Maintainer: " "libqt6widgets6"
             "libqt6serialport6" "fonts-noto-cjk" "qt6-translations-l10n" "qt6-qpa-plugins"
             "Homepage: https://")
    string(FIND "${control}" "${want}" at)
    if(at LESS 0)
        message(FATAL_ERROR "control fields lack \"${want}\":\n${control}")
    endif()
endforeach()

# The window names the desktop entry it belongs to (its desktop file name is the entry's id),
# and the entry names the window's class, so launchers show one icon for both.
file(STRINGS ${root}/usr/${BINDIR}/orvn16 desktopName REGEX "^${APP_ID}$")
if(NOT desktopName)
    message(FATAL_ERROR "orvn16 does not name its desktop entry ${APP_ID}")
endif()
file(READ ${root}/usr/${DATADIR}/applications/${APP_ID}.desktop entry)
if(NOT entry MATCHES "\nStartupWMClass=orvn16\n")
    message(FATAL_ERROR "the desktop entry lacks StartupWMClass=orvn16:\n${entry}")
endif()
# Every file of examples/ as it stands now, subfolders included, and nothing else.
file(GLOB_RECURSE examples RELATIVE ${EXAMPLES_DIR} ${EXAMPLES_DIR}/*)
file(GLOB_RECURSE packagedExamples RELATIVE ${root}/usr/${DATADIR}/doc/orvn16/examples
     ${root}/usr/${DATADIR}/doc/orvn16/examples/*)
set(missing ${examples})
list(REMOVE_ITEM missing ${packagedExamples})
set(extra ${packagedExamples})
list(REMOVE_ITEM extra ${examples})
if(NOT examples OR missing OR extra)
    message(FATAL_ERROR "the examples in ${programDeb} differ from ${EXAMPLES_DIR}:\n"
                        "missing: ${missing}\nnot in examples/: ${extra}")
endif()

# The virtual board on its own.
set(boardRoot ${WORK_DIR}/board-root)
run(${DPKG_DEB} -x ${boardDeb} ${boardRoot})
foreach(file usr/${BINDIR}/kxsim usr/${PRIVATE_LIBDIR}/kxsim_view.so)
    if(NOT EXISTS ${boardRoot}/${file})
        message(FATAL_ERROR "not in ${boardDeb}: ${file}")
    endif()
endforeach()

# The unpacked program runs (its library found through its run path) and finds the table in
# its data folder: nothing lies beside it.
execute_process(COMMAND ${root}/usr/${BINDIR}/orvn16 --language-table
                RESULT_VARIABLE result OUTPUT_VARIABLE found ERROR_VARIABLE err
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH ${root}/usr/${DATA_FOLDER}/orvn16.ini table)
if(NOT result EQUAL 0 OR NOT found STREQUAL table)
    message(FATAL_ERROR "orvn16 --language-table gave ${result}, \"${found}\" (${err});\n"
                        "expected ${table}")
endif()
message("found ${found}")
