# SQLite built from its amalgamation (sqlite3.c and sqlite3.h made from the Debian source
# package, patches applied), for builds that have no system library:
# -DPELNORA_SQLITE_SOURCE=<folder with sqlite3.c>. Gives the target SQLite::SQLite3.
enable_language(C)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
add_library(sqlite3_bundled STATIC ${PELNORA_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(sqlite3_bundled SYSTEM PUBLIC ${PELNORA_SQLITE_SOURCE})
# Thread-safe (the window stores flights off its interface thread); no extensions loaded.
target_compile_definitions(sqlite3_bundled PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                                                   SQLITE_DQS=0)
target_compile_options(sqlite3_bundled PRIVATE -w -O2)
add_library(SQLite::SQLite3 ALIAS sqlite3_bundled)
