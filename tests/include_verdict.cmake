# include_verdict(PROBLEMS PASSED): how an include check run as a test ends: it fails
# with each of the problems on a line of its own, or says PASSED when there is none.
function(include_verdict problems passed)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "includes against the layering:\n  ${text}")
  endif()
  message(STATUS "${passed}")
endfunction()
