"""pytest plugin for lab test suites on the KRV610H38 evaluation board.

The ``krv_board`` fixture opens a fresh simulated board for each test, or the
real bridge given on the command line::

    pytest                                  # every test on a simulated board
    pytest --krv-device /dev/hidraw3        # on the bridge at that node
    pytest --krv-serial KRV-0042            # on the bridge with that serial

Tests marked ``@pytest.mark.krv_real`` need a real bridge and are skipped
without one. Installed with the module, the plugin loads by itself; from the
build tree, name it in a conftest.py: ``pytest_plugins = ["krv610h38.pytest_plugin"]``.
"""

import pytest

import krv610h38


def pytest_addoption(parser):
    group = parser.getgroup("krv610h38", "KRV610H38 evaluation board")
    group.addoption("--krv-device", metavar="PATH", default=None,
                    help="run krv_board tests on the bridge at PATH (a hidraw node)")
    group.addoption("--krv-serial", metavar="SERIAL", default=None,
                    help="run krv_board tests on the bridge with this serial number")


def pytest_configure(config):
    config.addinivalue_line("markers", "krv_real: the test needs a real bridge (--krv-device or --krv-serial)")


def _real_bridge_given(config):
    return bool(config.getoption("--krv-device") or config.getoption("--krv-serial"))


def pytest_collection_modifyitems(config, items):
    if _real_bridge_given(config):
        return
    skip = pytest.mark.skip(reason="needs a real bridge: give --krv-device PATH or --krv-serial SERIAL")
    for item in items:
        if "krv_real" in item.keywords:
            item.add_marker(skip)


@pytest.fixture
def krv_board(request):
    """An open board, closed after the test: a fresh simulated one unless a
    real bridge was given."""
    config = request.config
    if _real_bridge_given(config):
        board = krv610h38.open(device=config.getoption("--krv-device"), serial=config.getoption("--krv-serial"))
    else:
        board = krv610h38.open(simulate=True)
    with board:
        yield board
