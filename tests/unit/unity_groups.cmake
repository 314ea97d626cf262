# The unit test files compiled together, one group per line (file names
# without .cpp). Each group is one translation unit: the test framework's
# header and the instantiations the files share are compiled once per group
# instead of once per file, a third of the compile time. The price: a test
# file that lacks an include of its own compiles while a file before it in
# its group has it (the library's own files still compile alone).
#
# Files of one group share one translation unit, so no two of them may
# define the same name at file scope: the helpers in their anonymous
# namespaces, the names a using-directive brings in. The groups were chosen
# so that no two files of a group define internal functions of the same
# name (which could otherwise take each other's calls without an error).
# A file in no group (new files, and those whose helpers clash with every
# group) is compiled alone.
set(ZEL_UNIT_GROUPS
  "actions_test base_codecs_test binary_test bitset_test boot_image_test buffer_test casefold_test code_epoch_test"
  "block_search_test collect_request_test datatype_test date_test digest_test eval_test event_test exits_test"
  "checksum_test collector_test file_io_test file_test float_test floattext_test frame_reuse_test function_test"
  "deflate_test hash_edit_test hash_test hashtable_test hooks_test http_test image_jpeg_test image_pixels_test"
  "integer_test keys_test lexer_test library_prints_test library_test load_compound_test logic_test lz_test"
  "map_test math_library_test memory_test money_test native_test natives_control_test natives_convert_test natives_eval_test"
  "natives_math_test natives_output_test natives_system_test node_table_test object_test os_test output_test ownership_test"
  "pair_test parse_test path_test print_test process_test random_test ref_test resources_test"
  "point_test routines_test runtime_test series_test shared_library_test sort_test stack_guard_test stack_test"
  "string_storage_test support_test symbol_test tag_test test_support time_test triple_test tuple_test"
  "string_test typeset_test url_test vector_test view_cells_test view_draw_test view_input_test view_paint_test"
  "view_render_test view_route_test view_text_layout_test view_widget_tree_test view_widgets_test word_test zelbin_test"
)
