# Debian packages with CPack (`make package`, or `cpack --config <build>/CPackConfig.cmake`):
#   orvn16                 every installed component but the virtual board: the program, the
#                          device library, the language table, icons, desktop entry, metainfo
#   orvn16-virtual-board   kxsim
# Included last, so that components added by any folder are known here; each one lands in the
# program's package unless it is listed as the virtual board's.
set(virtualBoardComponents virtual-board)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvn16)
set(CPACK_PACKAGE_VENDOR Tarvik)
set(CPACK_PACKAGE_CONTACT "orvn16 developers <orvn16@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The About window's link.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarvik.example.com/)
set(CPACK_STRIP_FILES ON)

# The program: Chinese glyphs in both Han variants, Qt's own texts in Chinese, and Qt's display
# plug-ins (only recommended by Qt's libraries, so an install without recommends had no window).
set(CPACK_DEBIAN_ORVN16_PACKAGE_NAME orvn16)
set(CPACK_DEBIAN_ORVN16_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, qt6-qpa-plugins")
# Descriptions: the first line is the summary; CPack indents the rest.
set(CPACK_DEBIAN_ORVN16_DESCRIPTION
    "controller for the ORVN-16 16-channel servo board
A desktop program for the ORVN-16, a 16-channel hobby-servo board on a
serial port: connect to the board on a chosen port or by scanning, move
each servo live with its slider, send typed commands, keep a command
list, save and load it as a sequence file, and play it back on a timer,
once or in a loop.

Each channel can be given a name, limits, a home position, a speed and
an acceleration, which every command sent to it keeps to. Go home sends
the servos set up to their homes, Add pose adds the current pose to the
list, timed lines move servos smoothly over a given time, and Record
turns the sliders' movements into timed lines.

The package also holds orvn16-play, which plays sequence files and sends
commands from the command line without a window, and exports a sequence
as an Arduino sketch that plays it from an Arduino Uno without the PC.
The interface speaks Simplified Chinese, Traditional Chinese and
English.")

set(CPACK_DEBIAN_VIRTUAL-BOARD_PACKAGE_NAME orvn16-virtual-board)
set(CPACK_DEBIAN_VIRTUAL-BOARD_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_VIRTUAL-BOARD_DESCRIPTION
    "virtual ORVN-16 servo board on a pseudo-terminal
kxsim plays an ORVN-16 board for trying out orvn16 without hardware: it
creates a pseudo-terminal, answers the board's probe, applies position
commands to its sixteen channels and logs every text it receives; with
--view it shows the sixteen servos turning in a window.")

# Each package's summary is the first line of its own description: keep CPack from putting the
# project's description in front of both.
set(CMAKE_PROJECT_DESCRIPTION "")
include(CPack)

get_cmake_property(installedComponents COMPONENTS)
foreach(component IN LISTS installedComponents)
    if(component IN_LIST virtualBoardComponents)
        cpack_add_component(${component} GROUP virtual-board)
    else()
        cpack_add_component(${component} GROUP orvn16)
    endif()
endforeach()
cpack_add_component_group(orvn16)
cpack_add_component_group(virtual-board)
