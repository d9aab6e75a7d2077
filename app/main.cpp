// entry placeholder
