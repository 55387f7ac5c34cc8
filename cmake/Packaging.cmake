# The packages, through CPack: a Debian package of the Linux program, and a zip
# of the Windows programs. `cpack --preset release` and `cpack --preset win32`.
set(CPACK_PACKAGE_NAME vordelan)
set(CPACK_PACKAGE_VENDOR "the vordelan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide, show, restore, maximise or minimise the Emacs window")
# Debian shows the description as it stands, so its lines are broken here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vordelan changes how another application's top-level window is shown:"
    "it hides, shows, restores, maximises or minimises it. Its target is the"
    "window of class Emacs, unless a window is named by its id."
    ""
    "It is made to be called from scripts and hotkeys: one run, one action, a"
    "few exact messages on standard output, and an exit status. It speaks"
    "ICCCM and EWMH to the window manager over libxcb and, for native Wayland"
    "windows, KDE's and wlroots' window-management protocols (and sway's IPC)"
    "to the compositor. It takes the command line of its Windows twin, so"
    "that one key binding serves on both.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_CONTACT ${VORDELAN_PACKAGER})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION x11)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The libraries the program links, as dpkg-shlibdeps finds them.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Packed relative relocations (the release preset links with them) need the
    # loader of glibc 2.36, which the program asks for as GLIBC_ABI_DT_RELR;
    # Debian 12's symbols file does not list that version, so dpkg-shlibdeps
    # gives only what the program's other symbols need.
    if(CMAKE_EXE_LINKER_FLAGS MATCHES "-z,pack-relative-relocs")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
    endif()
    # The program opens libwayland-client with dlopen, only when a compositor is
    # named, so dpkg-shlibdeps does not see it. It is a Recommends, not a Depends:
    # without it the program does its whole job on X11 (and through Xwayland),
    # and only native Wayland windows go unseen; Recommends is what Debian's
    # policy gives a package found with this one in all but unusual installations,
    # and apt installs it by default. 1.20 brought wl_proxy_marshal_flags.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libwayland-client0 (>= 1.20.0)")
    # One package for every Debian release: it holds both forms of the GNOME
    # Shell extension, and its maintainer scripts link the one the installed
    # Shell loads, again whenever the Shell's program is installed or removed.
    set(VORDELAN_EXTENSION_FORMS /usr/${VORDELAN_EXTENSION_FORMS_DESTINATION})
    set(control ${PROJECT_BINARY_DIR}/debian-control)
    configure_file(gnome-shell/debian/postinst.in ${control}/postinst @ONLY)
    configure_file(gnome-shell/debian/postrm.in ${control}/postrm @ONLY)
    configure_file(gnome-shell/debian/triggers ${control}/triggers COPYONLY)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${control}/postinst;${control}/postrm;${control}/triggers")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    # For other distributions, each form as a zip that `gnome-extensions install`
    # takes (the extension's files at the top), named by the Shells it names:
    # vordelan-VERSION-gnome-shell-FIRST-LAST.zip beside the packages.
    foreach(format IN ITEMS legacy module)
        set(folder ${VORDELAN_GNOME_EXTENSION_FORMS_DIR}/${format}/${VORDELAN_GNOME_EXTENSION_UUID})
        file(READ ${folder}/metadata.json metadata)
        string(JSON count LENGTH "${metadata}" shell-version)
        math(EXPR last "${count} - 1")
        string(JSON first_shell GET "${metadata}" shell-version 0)
        string(JSON last_shell GET "${metadata}" shell-version ${last})
        set(zip ${PROJECT_BINARY_DIR}/vordelan-${PROJECT_VERSION}-gnome-shell-${first_shell}-${last_shell}.zip)
        set(files metadata.json extension.js windowControl.js)
        add_custom_command(OUTPUT ${zip}
            COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip "--mtime=${VORDELAN_RELEASE_DATE}" -- ${files}
            WORKING_DIRECTORY ${folder}
            DEPENDS ${folder}/metadata.json ${folder}/extension.js ${folder}/windowControl.js
            VERBATIM)
        add_custom_target(gnome_extension_zip_${format} ALL DEPENDS ${zip})
    endforeach()
endif()

include(CPack)
