| The mesh scene of analysis_scene.inc.
        .set    SCENE, 1
        .include "analysis_scene.inc"
