# Refuses to make a package for users that opens the placeholder address: such a package
# would install and then show nothing but a load error. A test package may (QUORVEL_TEST_PACKAGE).
# CPack reads this file itself (CPACK_PROJECT_CONFIG_FILE); scripts/package.sh runs it
# before building, with QUORVEL_CPACK_CONFIG naming the build's CPackConfig.cmake.
if(DEFINED QUORVEL_CPACK_CONFIG)
  include(${QUORVEL_CPACK_CONFIG})
endif()
if(CPACK_QUORVEL_APP_BASE_URL STREQUAL CPACK_QUORVEL_PLACEHOLDER_URL AND NOT CPACK_QUORVEL_TEST_PACKAGE)
  message(FATAL_ERROR "the entry address is the placeholder ${CPACK_QUORVEL_PLACEHOLDER_URL}: set the "
                      "real one (APP_BASE_URL=https://... bash scripts/package.sh), or build a test "
                      "package (--test-package or QUORVEL_TEST_PACKAGE=1)")
endif()
