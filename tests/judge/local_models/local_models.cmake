# The local model tests write tiny models with the engine's own file API, so they
# (and only they) link the engine directly.
add_library(quorvel_local_test_models STATIC
  "${CMAKE_CURRENT_LIST_DIR}/tiny_model.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fake_hub.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/local_sandbox.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../../cli/support/golden.cpp")
target_include_directories(quorvel_local_test_models PUBLIC "${CMAKE_CURRENT_LIST_DIR}/.." "${CMAKE_CURRENT_LIST_DIR}/../..")
target_link_libraries(quorvel_local_test_models PUBLIC
  quorvel_core deps::llama deps::httplib Threads::Threads nlohmann_json::nlohmann_json GTest::gtest)
file(GLOB local_model_tests CONFIGURE_DEPENDS
     "${CMAKE_CURRENT_LIST_DIR}/../local_*_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/../hub_*_test.cpp")
foreach(source IN LISTS local_model_tests)
  get_filename_component(name "${source}" NAME_WE)
  target_link_libraries(judge_${name} PRIVATE quorvel_local_test_models)
endforeach()
