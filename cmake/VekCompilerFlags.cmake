# Warnings and sanitizers for every target of the project (not for third-party code).
add_compile_options(-Wall -Wextra -Woverloaded-virtual -Wnon-virtual-dtor)
add_compile_definitions(QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_USE_QSTRINGBUILDER)

if(VEK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(VEK_FUZZ)
    # Coverage for libFuzzer everywhere; the fuzz targets link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# lld links the sanitized test executables (hundreds of MB of debug information) several
# times faster than the default linker.
# The program users build keeps the default linker: this lld cannot pack relocations.
if(VEK_SANITIZE AND NOT VEK_FUZZ)
    find_program(VEK_LLD ld.lld)
    if(VEK_LLD)
        add_link_options(-fuse-ld=lld)
        set(VEK_USES_LLD ON)
    endif()
endif()
