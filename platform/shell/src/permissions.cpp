// Filled in by the permission-manifest work.
