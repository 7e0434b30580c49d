# Arbitrary bytes as the stack of a call to the message-box and fatal-dialog
# references.
quorvel_add_fuzzer(fuzz_dio_references ${CMAKE_CURRENT_LIST_DIR}/fuzz_dio_references.cpp)
