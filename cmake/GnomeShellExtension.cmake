# A GNOME Shell extension in the two forms a Shell loads over one body: legacy
# (Shell 43 and 44, imports and init()) and ES module (Shell 45 and later, a
# default export). SOURCE holds the body and a folder per form with its
# extension.js and metadata.json; each form is written to OUTPUT/<form>/UUID,
# and the module form's body gains an export of the names the entry imports.
function(vordelan_gnome_extension_forms)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCE;BODY;EXPORTS;OUTPUT;UUID" "")
    set(body ${arg_SOURCE}/${arg_BODY})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${body})
    file(READ ${body} body_text)
    foreach(format IN ITEMS legacy module)
        set(folder ${arg_OUTPUT}/${format}/${arg_UUID})
        configure_file(${arg_SOURCE}/${format}/extension.js ${folder}/extension.js COPYONLY)
        configure_file(${arg_SOURCE}/${format}/metadata.json ${folder}/metadata.json COPYONLY)
        set(text "${body_text}")
        if(format STREQUAL module)
            string(APPEND text "\nexport {${arg_EXPORTS}};\n")
        endif()
        file(WRITE ${folder}/${arg_BODY} "${text}")
    endforeach()
endfunction()
