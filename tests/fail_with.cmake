# A test that fails with the message given: cmake -DMESSAGE=... -P fail_with.cmake
message(FATAL_ERROR "${MESSAGE}")
