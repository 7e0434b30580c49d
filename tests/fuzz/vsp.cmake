# The port driver daemon's control protocol: frames and the port list.
# Run one with e.g. `fuzz_vsp_frame -max_total_time=60`.
foreach(name vsp_frame)
  quorvel_add_fuzzer(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
endforeach()
