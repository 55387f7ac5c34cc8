# The Windows download: the console program and its windowless twin, each with a
# version resource and an application manifest, at the top of the zip, and the
# texts beside them with CR LF line ends, as Notepad and every Windows editor read them.

set(VORDELAN_WIN32_DIR ${PROJECT_SOURCE_DIR}/src/platform/win32)

# FILEVERSION and PRODUCTVERSION take four numbers.
string(REPLACE "." ";" version_numbers ${PROJECT_VERSION})
list(LENGTH version_numbers version_count)
while(version_count LESS 4)
    list(APPEND version_numbers 0)
    math(EXPR version_count "${version_count} + 1")
endwhile()
list(JOIN version_numbers "," VORDELAN_VERSION_QUAD)

function(vordelan_add_windows_resources target description)
    set(VORDELAN_FILE_NAME ${target}.exe)
    set(VORDELAN_DESCRIPTION ${description})
    set(VORDELAN_MANIFEST ${VORDELAN_WIN32_DIR}/vordelan.exe.manifest)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${VORDELAN_WIN32_DIR}/vordelan.rc.in ${rc} @ONLY)
    # windres reports no dependencies, so name the manifest it embeds.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VORDELAN_MANIFEST})
    target_sources(${target} PRIVATE ${rc})
endfunction()

vordelan_add_windows_resources(vordelan "vordelan: show, hide, maximise or minimise a window")

# The same program for the GUI subsystem (-mwindows): started from a shortcut or
# a hotkey, it opens no console window.
vordelan_add_program(vordelanw WIN32)
vordelan_add_windows_resources(vordelanw
    "vordelan without a console: show, hide, maximise or minimise a window")

configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(doc/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS vordelan vordelanw RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
