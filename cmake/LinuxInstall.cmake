# What `cmake --install` and the Debian package put on a Linux system: the
# program, its man page, the shell completions where each shell looks for them,
# the desktop file KWin asks for before it lets a client manage windows, the
# GNOME Shell extension (files only: the user enables it), and
# the licence in Debian's machine-readable copyright form.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vordelan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages and changelogs are installed compressed; -n leaves name and time out,
# so that the same tree gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(vordelan_gzip_configured template name)
    configure_file(${template} ${name} @ONLY)
    add_custom_command(OUTPUT ${name}.gz
        COMMAND ${GZIP_PROGRAM} -9nkf ${name}
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
        VERBATIM)
    add_custom_target(${name}_gz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endfunction()

vordelan_gzip_configured(doc/vordelan.1.in vordelan.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vordelan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's changelog names the packager and the date of the version.
set(VORDELAN_PACKAGER "the vordelan developers <vordelan@example.org>"
    CACHE STRING "Who packages vordelan, as Debian's Maintainer field writes it")
set(VORDELAN_RELEASE_DATE "Tue, 01 Dec 2026 12:00:00 +0000"
    CACHE STRING "Date of this version, in RFC 5322 form")
vordelan_gzip_configured(doc/changelog.in changelog)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file carries the licence text of LICENSE, one space in, an empty
# line written as " .".
file(READ LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(VORDELAN_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license}" "Permission is hereby granted" body_start)
string(SUBSTRING "${license}" ${body_start} -1 license_body)
string(STRIP "${license_body}" license_body)
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " VORDELAN_LICENSE_BODY " ${license_body}")
configure_file(doc/copyright.in copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES completions/vordelan.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vordelan)
install(FILES completions/_vordelan DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completions/vordelan.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# KWin offers window management on Wayland only to a program that a desktop file
# names in Exec= with the interface in X-KDE-Wayland-Interfaces; it never shows
# in a menu. Exec= is the program's path under the prefix of the install that
# writes it: /usr from the Debian package, /usr/local or --prefix from cmake --install.
set(VORDELAN_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/doc/vordelan.desktop.in)
set(desktop_file ${CMAKE_CURRENT_BINARY_DIR}/installed-desktop/vordelan.desktop)
install(CODE "
    set(VORDELAN_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vordelan\")
    configure_file(\"${VORDELAN_DESKTOP_TEMPLATE}\" \"${desktop_file}\" @ONLY)
")
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Both forms of the GNOME Shell extension, and what links the one that the
# installed Shell loads into its folder of system extensions (nothing enables
# it). The Debian package links it from its maintainer scripts, also when the
# Shell is upgraded; a plain `cmake --install` links it at once.
set(VORDELAN_EXTENSION_FORMS_DESTINATION ${CMAKE_INSTALL_DATADIR}/vordelan/gnome-shell)
install(DIRECTORY ${VORDELAN_GNOME_EXTENSION_FORMS_DIR}/legacy ${VORDELAN_GNOME_EXTENSION_FORMS_DIR}/module
    DESTINATION ${VORDELAN_EXTENSION_FORMS_DESTINATION}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${VORDELAN_LINK_EXTENSION_FORM_SCRIPT} DESTINATION ${VORDELAN_EXTENSION_FORMS_DESTINATION})
install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
        set(forms \"\${CMAKE_INSTALL_PREFIX}/${VORDELAN_EXTENSION_FORMS_DESTINATION}\")
        execute_process(COMMAND \"\${forms}/link-extension-form\" \"\${forms}\"
            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions\" ${VORDELAN_GNOME_EXTENSION_UUID}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
")
