# A test that fails and says why: a part of the build that is missing.
#   cmake -DMESSAGE=... -P fail_with_message.cmake
message(FATAL_ERROR "${MESSAGE}")
