# TEMPOLARIS_SANITIZE takes a comma-separated list for -fsanitize, e.g. "address,undefined" or "thread".
set(TEMPOLARIS_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...)")
if(TEMPOLARIS_SANITIZE)
  add_compile_options(-fsanitize=${TEMPOLARIS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TEMPOLARIS_SANITIZE})
endif()
