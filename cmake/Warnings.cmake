# Warnings are on for our own code and kept clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wold-style-cast -Wcast-align -Woverloaded-virtual
                    -Wformat=2 -Wimplicit-fallthrough)
option(TEMPOLARIS_WERROR "Treat warnings as errors" ON)
if(TEMPOLARIS_WERROR)
  add_compile_options(-Werror)
endif()
