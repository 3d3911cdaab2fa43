# Warnings a compiler gives falsely, silenced only in the files where they arise, each named by
# its bug so that it can go once no supported compiler has it.

# GCC 12 at -O3 (the Release build) warns that prefixing a string with a short literal
# ("'" + text) makes memcpy copy overlapping bytes: GCC bug 105329, fixed in GCC 13.
function(velmor_gcc_bug_105329)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-restrict)
    endif()
endfunction()
