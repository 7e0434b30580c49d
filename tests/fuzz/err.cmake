# Arbitrary bytes as the error report file.
quorvel_add_fuzzer(fuzz_error_report ${CMAKE_CURRENT_LIST_DIR}/fuzz_error_report.cpp)
# The schema comes from the language module next to the program.
quorvel_add_version_block(fuzz_error_report)
add_dependencies(fuzz_error_report quorvel_lang)
