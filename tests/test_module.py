import velmoran


def test_version():
    assert velmoran.__version__ == "1.0.1"
