# orvn_install_manual_page(<page> [COMPONENT <name> [EXCLUDE_FROM_ALL]]): installs a manual page from the current
# source folder into its man<section> folder, compressed as Debian wants it (gzip -9, no name
# or time stamp in the header, so the same page gives the same bytes).
find_program(GZIP gzip REQUIRED)
function(orvn_install_manual_page page)
    cmake_parse_arguments(M "EXCLUDE_FROM_ALL" "COMPONENT" "" ${ARGN})
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE "^.*\\.([0-9])[^.]*$" "\\1" section ${name})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page} VERBATIM)
    add_custom_target(manual_page_${name} ALL DEPENDS ${compressed})
    if(M_COMPONENT AND M_EXCLUDE_FROM_ALL)
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
                COMPONENT ${M_COMPONENT} EXCLUDE_FROM_ALL)
    elseif(M_COMPONENT)
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
                COMPONENT ${M_COMPONENT})
    else()
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endif()
endfunction()
