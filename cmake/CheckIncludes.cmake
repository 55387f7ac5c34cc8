# Refuses a source under src/ that includes through "..": each folder's
# headers reach another folder only through the libraries the build links, so
# that includes run one way.
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(climbing)
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        list(APPEND climbing "src/${name}: ${line}")
    endforeach()
endforeach()
if(climbing)
    list(JOIN climbing "\n  " report)
    message(FATAL_ERROR "An include climbs out of its folder:\n  ${report}")
endif()
file(TOUCH "${STAMP}")
