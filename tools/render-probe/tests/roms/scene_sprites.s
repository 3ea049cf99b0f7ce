| The sprites scene of analysis_scene.inc.
        .set    SCENE, 2
        .include "analysis_scene.inc"
