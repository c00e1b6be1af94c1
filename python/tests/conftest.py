"""Finds the quill package (the build tree's, unless one is installed) and the shared pages."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

try:
    import quill  # noqa: F401  (an installed package, or one on PYTHONPATH)
except ImportError:
    sys.path.insert(0, os.environ.get("QUILL_PYTHON_BUILD", str(ROOT / "build" / "python" / "python")))


def _shared_data():
    beside = ROOT.parent / "shared" / "data"
    if beside.is_dir():
        return beside
    try:  # a linked worktree: shared/ sits beside the main checkout
        common = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--path-format=absolute",
                                 "--git-common-dir"], capture_output=True, text=True, check=True)
        main = Path(common.stdout.strip()).parent
        if (main.parent / "shared" / "data").is_dir():
            return main.parent / "shared" / "data"
    except (OSError, subprocess.CalledProcessError):
        pass
    return None


SHARED_DATA = _shared_data()


def shared_files(folder, pattern):
    if SHARED_DATA is None or not (SHARED_DATA / folder).is_dir():
        if os.environ.get("QUILL_REQUIRE_SHARED_DATA") == "1":
            raise RuntimeError("QUILL_REQUIRE_SHARED_DATA is set but there is no shared/data")
        return []
    return sorted((SHARED_DATA / folder).glob(pattern))


@pytest.fixture
def fresh():
    """Checks that what a test made is gone once Python holds none of it."""
    import gc

    from quill._quill import _diagnostics as diag

    gc.collect()
    before = diag.live_documents(), diag.live_regions()
    yield
    gc.collect()
    assert (diag.live_documents(), diag.live_regions()) == before
