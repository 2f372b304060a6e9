# Copies the built plug-ins into the portable folder, when there are any.
if(IS_DIRECTORY "${FROM}")
  file(GLOB libs "${FROM}/*")
  if(libs)
    file(COPY ${libs} DESTINATION "${TO}")
  endif()
endif()
