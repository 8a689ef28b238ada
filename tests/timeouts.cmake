# Every test has a time limit: one that hangs fails with its name after
# minutes and the run goes on, rather than waiting forever.
#
# The default is for every test; the ones named below need longer (their
# times measured under load, with room to spare). The sanitizer builds run
# the same tests several times slower, so their limits are scaled.
set(GIMBALUX_TEST_TIME_SCALE 1)
if(CMAKE_BUILD_TYPE STREQUAL "Sanitize" OR CMAKE_BUILD_TYPE STREQUAL "Tsan")
  set(GIMBALUX_TEST_TIME_SCALE 3)
endif()
math(EXPR GIMBALUX_TEST_TIMEOUT "300 * ${GIMBALUX_TEST_TIME_SCALE}")

# Test name, then seconds before scaling. Measured with the whole suite
# running six at a time beside other builds and tests (a load of eight
# times the processors): every other test took under 200 s there, these
# 200 s to over 400 s. Under scripts/test alone the slowest take under a
# minute.
set(gimbalux_slow_tests
  ColourProfiles.ADamagedOrMismatchedProfileIsDroppedWithAWarning 600
  DapplixBadInputForSanitizers.EveryWordAtExtremeValuesRunsToTheEnd 600
  DapplixWebPage.InAHeadlessBrowser 600
  DialogIcons.EveryListedButtonShowsItsIconAndMissingIconsAreSkipped 600
  DialogOnDisplayTest.MenusFieldsAndTheKeyboardOnScreenWriteWhatTheirScriptsWrite 600
  KestruneRender.ShadesAsTheNumpyReference 600
  PngOverlap.EveryKindOfPngGivesTheBytesOfTheSamePixelsReadWhole 600
  PngStrips.ThreadedStripsDecodeAsLibpngsWriteAndKeepItsSize 600
)

# At the end of this folder's tests: the named limits, and the default for
# the tests added with add_test. The names gtest_discover_tests finds are
# known only to ctest: their limits go into a list it reads after the lists
# gtest_discover_tests writes.
function(gimbalux_test_timeouts)
  set(slow ${gimbalux_slow_tests})
  set(limits "# Written by tests/timeouts.cmake.\n")
  while(slow)
    list(POP_FRONT slow name seconds)
    math(EXPR seconds "${seconds} * ${GIMBALUX_TEST_TIME_SCALE}")
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
    else()
      string(APPEND limits "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${seconds})\n")
    endif()
  endwhile()
  get_directory_property(added TESTS)
  foreach(name IN LISTS added)
    get_test_property(${name} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${GIMBALUX_TEST_TIMEOUT})
    endif()
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/named_test_timeouts.cmake)
  file(CONFIGURE OUTPUT ${file} CONTENT "${limits}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
cmake_language(DEFER CALL gimbalux_test_timeouts)
