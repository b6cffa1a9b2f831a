# Fills OUT with the fuzz seeds: every PDF of FIXTURES rewritten by qpdf without
# compression or object streams, and the files of SEEDS as they are.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB pdfs ${FIXTURES}/*.pdf)
foreach(pdf ${pdfs})
  get_filename_component(name ${pdf} NAME)
  execute_process(COMMAND qpdf --qdf --object-streams=disable ${pdf} ${OUT}/${name}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 AND NOT rc EQUAL 3)
    message(FATAL_ERROR "qpdf could not rewrite ${pdf}")
  endif()
endforeach()
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${OUT})
