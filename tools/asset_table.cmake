# The build-time asset generator and the rule that turns a static export into an asset table.
add_executable(tovenal_asset_gen ${PROJECT_SOURCE_DIR}/tools/asset_gen.cpp)
target_include_directories(tovenal_asset_gen PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tovenal_asset_gen PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

# tovenal_asset_table(<out_var> <input_dir> <function>): generates
# ${CMAKE_BINARY_DIR}/generated/<function>.cpp, defining config::<function>(); a missing
# input folder gives an empty table. The glob is re-checked at every build; the digest of the
# file list is part of the command, so a file that appears or vanishes regenerates the table.
function(tovenal_asset_table out_var input_dir function)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${input_dir}/*)
  string(MD5 list_digest "${inputs}")
  set(cpp ${CMAKE_BINARY_DIR}/generated/${function}.cpp)
  set(blob ${CMAKE_BINARY_DIR}/generated/${function}.bin)
  add_custom_command(
    OUTPUT ${cpp} ${blob}
    COMMAND tovenal_asset_gen --input ${input_dir} --cpp ${cpp} --blob ${blob} --function ${function}
            --symbol tovenal_blob_${function} --file-list ${list_digest}
    DEPENDS tovenal_asset_gen ${inputs}
    COMMENT "Embedding the web assets of ${input_dir}"
    VERBATIM)
  set(${out_var} ${cpp} PARENT_SCOPE)
endfunction()
