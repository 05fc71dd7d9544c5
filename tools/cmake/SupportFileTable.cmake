# Generates the source of a SupportFileTable whose expected checksums are
# computed by the host tool tarvan_support_file_table from the very files that
# are embedded as those resources.
#   tarvan_support_file_table(<output.cpp> <variable> <id> <name> <file> ...)
# Add <output.cpp> to the target that needs the table.
function(tarvan_support_file_table output variable)
  set(triples ${ARGN})
  set(arguments "")
  set(files "")
  list(LENGTH triples count)
  set(index 0)
  while(index LESS count)
    math(EXPR name_index "${index} + 1")
    math(EXPR file_index "${index} + 2")
    list(GET triples ${index} id)
    list(GET triples ${name_index} name)
    list(GET triples ${file_index} file)
    if(NOT IS_ABSOLUTE "${file}")
      set(file "${PROJECT_SOURCE_DIR}/${file}")
    endif()
    list(APPEND arguments ${id} ${name} "${file}")
    list(APPEND files "${file}")
    math(EXPR index "${index} + 3")
  endwhile()
  get_filename_component(output_folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${output_folder}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND tarvan_support_file_table "${output}" ${variable} ${arguments}
    DEPENDS tarvan_support_file_table ${files}
    COMMENT "Computing the expected checksums of ${variable}"
    VERBATIM)
endfunction()

# The file that a resource list (<id> <file> pairs, as res/resources.cmake
# keeps them) embeds under `id`, into `out`; fatal when there is none.
function(tarvan_resource_file resource_list id out)
  list(FIND resource_list ${id} position)
  math(EXPR odd "${position} % 2")
  if(position LESS 0 OR odd EQUAL 1)
    message(FATAL_ERROR "No resource ${id} in the resource list")
  endif()
  math(EXPR file_position "${position} + 1")
  list(GET resource_list ${file_position} file)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()
