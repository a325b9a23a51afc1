pytest_plugins = ["krv610h38.pytest_plugin"]
