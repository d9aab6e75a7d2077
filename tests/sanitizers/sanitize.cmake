# Included after project() (CMAKE_PROJECT_INCLUDE) by the sanitizer stage: labels every
# test of the build with the sanitizer's name. The flags come from CMAKE_CXX_FLAGS.
set_property(DIRECTORY APPEND PROPERTY LABELS "${KVX_SANITIZER}")
