# The board fixture (krv_board) and the --krv-device / --krv-serial options.
# An installed module loads the plugin by itself; naming it here lets the
# suite run from the build tree as well.
pytest_plugins = ["krv610h38.pytest_plugin"]
