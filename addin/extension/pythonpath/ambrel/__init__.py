# The office add-in's code, loaded by LibreOffice's Python from the extension's pythonpath.
