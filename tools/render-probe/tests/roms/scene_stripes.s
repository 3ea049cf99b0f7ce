| The stripes scene of analysis_scene.inc.
        .set    SCENE, 3
        .include "analysis_scene.inc"
